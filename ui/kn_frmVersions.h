// "Versions...": the versions both sides keep of one path of the result (what updates with
// versions on the written side moved into its versions folder, engine/kn_unitVersions.h),
// newest first. Any of them opens against the side's current file in the differences window,
// and the one chosen is restored through its side with the update's rules: what stands at the
// path is kept as a version first. The sides are reached on a worker (kn_unitSideWork.h).
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "engine/kn_unitVersionsSide.h"
#include "ui/kn_frmShowDifferences.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace kn {

class TKNVersionsForm : public QDialog {
    Q_OBJECT

public:
    // One side of the result: its location as the registry opens it (a server's with its
    // password), and whether that names a local folder.
    struct TSideRoot {
        std::string Location;
        bool Local = true;
    };
    // What the window asks of the one that opens it: whether to go on (a question in words),
    // and a differences window for a version against the current file.
    struct THooks {
        std::function<bool(const QString& question)> Confirm;
        std::function<void(const TDiffSideSource& version, const TDiffSideSource& current)> ShowDifferences;
    };

    TKNVersionsForm(const TSideRoot& left, const TSideRoot& right, const TKNSidePath& path, THooks hooks,
                    QWidget* parent = nullptr);

    // Lists the versions of both sides again; false, with the reason in the label, when a side
    // could not be read.
    bool Reload();
    void CompareSelected();
    void RestoreSelected();

    QLabel* lbStatus;
    QTreeWidget* lvVersions;  // side, run time, size, modified; newest first per side
    QPushButton* btnCompare;
    QPushButton* btnRestore;
    QPushButton* btnClose;

signals:
    // A version was put back: the comparison's result is out of date.
    void Restored();

private:
    struct TShown {
        bool Right = false;
        TKNVersion Version;
    };
    const TShown* Selected() const;
    TDiffSideSource SourceOf(bool right, const TKNSidePath& path) const;
    void UpdateButtons();

    TSideRoot roots_[2];
    TKNSidePath path_;
    THooks hooks_;
    std::vector<TShown> shown_;
};

}  // namespace kn
