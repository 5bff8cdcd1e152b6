// The site box of the window: an editable list of the site profiles of
// the run directory (the first profile, then those under sites/). Choosing
// one shows its settings; an address typed there that no profile holds
// becomes a new profile when a task starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/site_profiles.h"

class QComboBox;

namespace qc {

class SiteList {
 public:
  // `box` is editable and inserts nothing by itself.
  SiteList(std::string baseDirectory, QComboBox* box);

  const std::string& baseDirectory() const { return base_; }
  // Reads the profiles again and selects the one at `chosenDirectory`.
  void Refresh(const std::string& chosenDirectory);
  const std::vector<SiteProfile>& profiles() const { return profiles_; }
  std::optional<SiteProfile> ProfileAt(int index) const;
  std::optional<SiteProfile> ProfileOf(const std::string& directory) const;

  // Whether a task for the typed address would run in another profile
  // than the chosen one: the chosen one has a site, and the address names
  // a different one. What is typed meanwhile belongs to that other site.
  bool NamesAnotherSite(std::string_view typedSite, const std::string& chosenDirectory) const;

  // The profile a task for the typed address runs in: the chosen one when
  // the address is its site (or it has none yet: a first start), else the
  // profile holding the address, else a new one with the chosen one's
  // settings. Empty with the reason when it cannot be made.
  std::optional<SiteProfile> ProfileForStart(std::string_view typedSite, const std::string& chosenDirectory,
                                             std::string* whyNot);

 private:
  std::string base_;
  QComboBox* box_;
  std::vector<SiteProfile> profiles_;
};

}  // namespace qc
