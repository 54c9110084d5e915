#include "ui/kn_frmVersions.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <chrono>

#include "engine/kn_unitSideRegistry.h"
#include "framework/vex_unitCounts.h"
#include "ui/kn_unitShownText.h"
#include "ui/kn_unitSideWork.h"

namespace kn {

namespace {

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Opens and connects the side of `location` for the work.
TKNSideResult Reach(const std::string& location, const TKNSideContext& context, std::unique_ptr<TKNSide>& side)
{
    side = OpenSide(location, context);
    return side->Connect();
}

// `text` and below it what the sides said while the work ran.
QString WithNotices(QString text, const std::vector<std::string>& notices)
{
    for (const std::string& notice : notices) text += QLatin1Char('\n') + ShownText(HideLocationPasswords(notice));
    return text;
}

}  // namespace

TKNVersionsForm::TKNVersionsForm(const TSideRoot& left, const TSideRoot& right, const TKNSidePath& path, THooks hooks,
                                 QWidget* parent)
    : QDialog(parent), roots_{left, right}, path_(path), hooks_(std::move(hooks))
{
    setWindowTitle(QStringLiteral("Versions of %1").arg(QString::fromStdString(path.Text())));
    auto* layout = new QVBoxLayout(this);
    lbStatus = new QLabel(this);
    lbStatus->setWordWrap(true);
    layout->addWidget(lbStatus);
    lvVersions = new QTreeWidget(this);
    lvVersions->setRootIsDecorated(false);
    lvVersions->setHeaderLabels({QStringLiteral("Side"), QStringLiteral("Kept by the run of (UTC)"),
                                 QStringLiteral("Size"), QStringLiteral("Modified (UTC)")});
    lvVersions->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(lvVersions, 1);
    auto* buttons = new QDialogButtonBox(this);
    btnCompare = buttons->addButton(QStringLiteral("&Compare with Current"), QDialogButtonBox::ActionRole);
    btnRestore = buttons->addButton(QStringLiteral("&Restore"), QDialogButtonBox::ActionRole);
    btnClose = buttons->addButton(QDialogButtonBox::Close);
    layout->addWidget(buttons);
    connect(btnCompare, &QPushButton::clicked, this, &TKNVersionsForm::CompareSelected);
    connect(btnRestore, &QPushButton::clicked, this, &TKNVersionsForm::RestoreSelected);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(lvVersions, &QTreeWidget::itemSelectionChanged, this, &TKNVersionsForm::UpdateButtons);
    connect(lvVersions, &QTreeWidget::itemDoubleClicked, this, &TKNVersionsForm::CompareSelected);
    resize(640, 360);
    Reload();
}

bool TKNVersionsForm::Reload()
{
    shown_.clear();
    lvVersions->clear();
    std::vector<std::string> notices;
    QString failure;
    for (bool right : {false, true}) {
        std::vector<TKNVersion> versions;
        const TKNSideResult listed = RunSideWork(
            this, QStringLiteral("Listing the versions..."),
            [&](const TKNSideContext& context) {
                std::unique_ptr<TKNSide> side;
                TKNSideResult r = Reach(roots_[right ? 1 : 0].Location, context, side);
                return r ? ListVersions(*side, path_, versions) : r;
            },
            notices);
        if (!listed) failure += ShownText(HideLocationPasswords(listed.Message)) + QLatin1Char('\n');
        for (TKNVersion& version : versions)
            if (version.Of == path_) shown_.push_back({right, std::move(version)});
    }
    for (const TShown& shown : shown_) {
        const TKNVersion& v = shown.Version;
        auto* item = new QTreeWidgetItem(lvVersions);
        item->setText(0, shown.Right ? QStringLiteral("Right") : QStringLiteral("Left"));
        item->setText(1, QString::fromStdString(ShownVersionTime(v.Name.RunMs)));
        item->setText(
            2, v.Entry.Link ? QStringLiteral("Link") : QString::fromStdString(vex::FormatByteSize(v.Entry.Size)));
        item->setText(3, QString::fromStdString(ShownVersionTime(v.Entry.MTime * 1000)));
    }
    lbStatus->setText(WithNotices(!failure.isEmpty() ? failure.trimmed()
                                  : shown_.empty()
                                      ? QStringLiteral("No versions of this path are kept on either side.")
                                      : QStringLiteral("%1 version(s), newest first on each side.").arg(shown_.size()),
                                  notices));
    if (!shown_.empty()) lvVersions->setCurrentItem(lvVersions->topLevelItem(0));
    UpdateButtons();
    return failure.isEmpty();
}

const TKNVersionsForm::TShown* TKNVersionsForm::Selected() const
{
    const int row = lvVersions->indexOfTopLevelItem(lvVersions->currentItem());
    return row >= 0 && row < static_cast<int>(shown_.size()) ? &shown_[static_cast<std::size_t>(row)] : nullptr;
}

void TKNVersionsForm::UpdateButtons()
{
    const TShown* selected = Selected();
    btnRestore->setEnabled(selected != nullptr);
    btnCompare->setEnabled(selected != nullptr && !selected->Version.Entry.Link && hooks_.ShowDifferences);
}

// A local side names the file itself; a server's is named by its location and path, through
// which the differences window fetches it.
TDiffSideSource TKNVersionsForm::SourceOf(bool right, const TKNSidePath& path) const
{
    const TSideRoot& root = roots_[right ? 1 : 0];
    TDiffSideSource source;
    const std::string shown = HideLocationPasswords(root.Location) + "/" + path.Text();
    source.ShownName = QString::fromStdString(shown);
    if (root.Local) {
        source.FileName = source.ShownName;
    } else {
        TKNSideFile file;
        file.Location = root.Location;
        file.Path = path;
        source.Server = std::move(file);
    }
    return source;
}

void TKNVersionsForm::CompareSelected()
{
    const TShown* selected = Selected();
    if (!selected || selected->Version.Entry.Link || !hooks_.ShowDifferences) return;
    hooks_.ShowDifferences(SourceOf(selected->Right, selected->Version.At), SourceOf(selected->Right, path_));
}

void TKNVersionsForm::RestoreSelected()
{
    const TShown* selected = Selected();
    if (!selected) return;
    const TKNVersion version = selected->Version;
    const bool right = selected->Right;
    const QString question =
        QStringLiteral(
            "Restore \"%1\" on the %2 side from the version kept by the run of %3 (UTC)?\n\nWhat is there now "
            "is kept as a version first.")
            .arg(QString::fromStdString(path_.Text()), right ? QStringLiteral("right") : QStringLiteral("left"),
                 QString::fromStdString(ShownVersionTime(version.Name.RunMs)));
    if (hooks_.Confirm && !hooks_.Confirm(question)) return;
    std::vector<std::string> notices;
    const TKNSideResult restored = RunSideWork(
        this, QStringLiteral("Restoring..."),
        [&](const TKNSideContext& context) {
            std::unique_ptr<TKNSide> side, writer;
            TKNSideResult r = Reach(roots_[right ? 1 : 0].Location, context, side);
            if (r) r = Reach(roots_[right ? 1 : 0].Location, context, writer);
            return r ? RestoreVersion(*side, *writer, version, path_, NowMs()) : r;
        },
        notices);
    Reload();
    if (!restored) {
        lbStatus->setText(WithNotices(
            QStringLiteral("\"%1\" was not restored: %2")
                .arg(QString::fromStdString(path_.Text()), ShownText(HideLocationPasswords(restored.Message))),
            notices));
        return;
    }
    lbStatus->setText(WithNotices(
        QStringLiteral("\"%1\" was restored from the version of %2 (UTC).")
            .arg(QString::fromStdString(path_.Text()), QString::fromStdString(ShownVersionTime(version.Name.RunMs))),
        notices));
    emit Restored();
}

}  // namespace kn
