/*
 * Keeps the window's editable site box filled with the run directory's profiles and picks the
 * profile a task start uses. Refresh reloads profiles_ and refills the box, so ProfileAt indexes
 * match the box's rows, while ProfileOf looks a profile up by directory. ProfileForStart tries
 * three choices in turn: the chosen profile, an existing one for the typed site, or a new one made
 * from the chosen profile's config file.
 */
#include "window/site_list.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

#include "app/config_file.h"
#include "base/bytes.h"
#include "window/qt_text.h"

namespace qc {

SiteList::SiteList(std::string baseDirectory, QComboBox* box) : base_(std::move(baseDirectory)), box_(box) {
  box_->setEditable(true);
  // NoInsert keeps typed text out of the list, so the rows stay one-to-one with profiles_.
  box_->setInsertPolicy(QComboBox::NoInsert);
}

void SiteList::Refresh(const std::string& chosenDirectory) {
  profiles_ = ListSiteProfiles(base_);
  // Refilling is no user's choice: the text typed stays, nothing is loaded.
  const QSignalBlocker block(box_);
  const QSignalBlocker blockLine(box_->lineEdit());
  const QString typed = box_->currentText();
  box_->clear();
  // An unknown chosenDirectory, including an empty one, leaves row 0 selected.
  int chosen = 0;
  for (std::size_t i = 0; i < profiles_.size(); ++i) {
    box_->addItem(ToQString(profiles_[i].site), QString::fromStdString(profiles_[i].directory));
    if (profiles_[i].directory == chosenDirectory) chosen = static_cast<int>(i);
  }
  box_->setCurrentIndex(chosen);
  // Selecting a row replaces the edit text, so the typed text is put back afterwards.
  box_->setEditText(typed);
}

std::optional<SiteProfile> SiteList::ProfileAt(int index) const {
  // Negative indexes such as -1 from an empty box, and indexes past the end, give nullopt.
  if (index < 0 || static_cast<std::size_t>(index) >= profiles_.size()) return std::nullopt;
  return profiles_[static_cast<std::size_t>(index)];
}

std::optional<SiteProfile> SiteList::ProfileOf(const std::string& directory) const {
  for (const SiteProfile& profile : profiles_) {
    if (profile.directory == directory) return profile;
  }
  return std::nullopt;
}

bool SiteList::NamesAnotherSite(std::string_view typedSite, const std::string& chosenDirectory) const {
  // Sites are compared by profile folder, not by raw text, so two spellings that map to one folder
  // count as the same site.
  const std::optional<SiteProfile> chosen = ProfileOf(chosenDirectory);
  const std::string typedFolder = ProfileFolderForSite(typedSite);
  // An address the start check will refuse, a first start, or the chosen
  // site's own address.
  return chosen && !typedFolder.empty() && !TrimWhitespace(chosen->site).empty() &&
         ProfileFolderForSite(chosen->site) != typedFolder;
}

std::optional<SiteProfile> SiteList::ProfileForStart(std::string_view typedSite, const std::string& chosenDirectory,
                                                     std::string* whyNot) {
  // Same site, or no site to compare with: the chosen profile, which is nullopt when
  // chosenDirectory is not listed.
  if (!NamesAnotherSite(typedSite, chosenDirectory)) return ProfileOf(chosenDirectory);
  if (auto existing = FindSiteProfile(base_, typedSite)) return existing;
  // Only this call can fill whyNot; the earlier returns leave it untouched.
  return CreateSiteProfile(base_, typedSite, ConfigFilePath(chosenDirectory), whyNot);
}

}  // namespace qc
