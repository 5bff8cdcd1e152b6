/*
 * Lays out the IndexNow settings box as a grid holding a check box and three labelled line edits,
 * and converts between those widgets and IndexNowValues. Show fills the widgets, Values reads them
 * back trimmed, and OnChanged reports each user change, telling whether it was typed or clicked.
 * Show blocks signals while it fills, and OnChanged listens only to signals fired by the user, so
 * showing loaded values never reports a change.
 */
#include "window/indexnow_group.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include "window/qt_text.h"

namespace qc {
namespace {

QLineEdit* AddEdit(QWidget* parent, const char* name, const QString& placeholder) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setPlaceholderText(placeholder);
  return edit;
}

QLabel* AddBuddyLabel(QWidget* parent, const char* name, const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  // Plain text means a label is never read as rich text, and the buddy links it to the edit it
  // names.
  label->setTextFormat(Qt::PlainText);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

IndexNowGroup::IndexNowGroup(QWidget* parent) : QGroupBox(QStringLiteral("IndexNow"), parent) {
  setObjectName(QStringLiteral("indexNowGroup"));
  enabledCheck_ = new QCheckBox(QStringLiteral("同时推送到IndexNow（Bing、Yandex等）"), this);
  enabledCheck_->setObjectName(QStringLiteral("indexNowCheck"));
  enabledCheck_->setToolTip(
      QStringLiteral("百度推送完成后，把本次采集的URL提交到IndexNow；今日已提交成功的URL不再重复提交"));
  keyEdit_ = AddEdit(this, "indexNowKeyEdit", QStringLiteral("8到128位字母、数字或“-”"));
  keyLocationEdit_ = AddEdit(this, "indexNowKeyLocationEdit", QStringLiteral("留空：网站根目录下的“密钥.txt”"));
  // The default endpoint appears only as placeholder text, so the box itself starts empty.
  endpointEdit_ = AddEdit(this, "indexNowEndpointEdit", QString::fromLatin1(kDefaultIndexNowEndpoint));
  auto* grid = new QGridLayout(this);
  // The check box spans both columns, and column 1 stretches so the edits take the spare width.
  grid->addWidget(enabledCheck_, 0, 0, 1, 2);
  grid->addWidget(AddBuddyLabel(this, "indexNowKeyLabel", QStringLiteral("密钥："), keyEdit_), 1, 0);
  grid->addWidget(keyEdit_, 1, 1);
  grid->addWidget(AddBuddyLabel(this, "indexNowKeyLocationLabel", QStringLiteral("密钥文件地址："), keyLocationEdit_), 2, 0);
  grid->addWidget(keyLocationEdit_, 2, 1);
  grid->addWidget(AddBuddyLabel(this, "indexNowEndpointLabel", QStringLiteral("接口地址："), endpointEdit_), 3, 0);
  grid->addWidget(endpointEdit_, 3, 1);
  grid->setColumnStretch(1, 1);
}

IndexNowValues IndexNowGroup::Values() const {
  // Blanks around what was pasted are no part of a key or an address.
  return {enabledCheck_->isChecked(), FromQString(keyEdit_->text().trimmed()),
          FromQString(keyLocationEdit_->text().trimmed()), FromQString(endpointEdit_->text().trimmed())};
}

void IndexNowGroup::Show(const IndexNowValues& values) {
  // The blockers hold until the function returns, which covers all four setters below.
  const QSignalBlocker blockCheck(enabledCheck_);
  const QSignalBlocker blockKey(keyEdit_);
  const QSignalBlocker blockLocation(keyLocationEdit_);
  const QSignalBlocker blockEndpoint(endpointEdit_);
  enabledCheck_->setChecked(values.enabled);
  keyEdit_->setText(ToQString(values.key));
  keyLocationEdit_->setText(ToQString(values.keyLocation));
  endpointEdit_->setText(ToQString(values.endpoint));
}

void IndexNowGroup::OnChanged(std::function<void(bool typed)> changed) {
  // clicked fires on the user's click but not on setChecked, and textEdited likewise ignores
  // setText, so only user changes reach `changed`.
  connect(enabledCheck_, &QCheckBox::clicked, this, [changed] { changed(false); });
  for (QLineEdit* edit : {keyEdit_, keyLocationEdit_, endpointEdit_}) {
    connect(edit, &QLineEdit::textEdited, this, [changed] { changed(true); });
  }
}

}  // namespace qc
