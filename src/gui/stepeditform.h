#pragma once

#include "core/taskfile.h"

#include <QDialog>
#include <cstdint>
#include <memory>
#include <vector>

class NameWarnings;

namespace Ui {
class TStepEdit_Form;
}

// The modal dialog that creates a step or changes one. It works on its own fields; the caller loads a
// copy with SetStep and takes the result with GetStep only after exec() returned QDialog::Accepted.
class TStepEdit_Form : public QDialog {
    Q_OBJECT

public:
    explicit TStepEdit_Form(QWidget *parent = nullptr);
    ~TStepEdit_Form() override;

    bool IsNew = true; // set by the caller before every showing: create mode or edit mode

    void SetStep(const TStep &step);
    void GetStep(TStep &step) const;
    // The scenario the step belongs to, set by the caller before every showing: the step takes the place
    // of the one at `index`, or comes after the last one. The dialog warns by it about the names of
    // variables, and refuses nothing for it.
    void setScenario(const std::vector<TStep> &steps, std::size_t index);

signals:
    // The help button asks for a help section; the window that owns help shows it.
    void helpRequested(int section);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void OnShow();
    void DataChange();
    void UpdateControls();
    void CheckData();
    void Help_ButtonClick();
    void showNameWarnings();

    std::unique_ptr<Ui::TStepEdit_Form> ui;
    // The type code SetStep was given. A file may carry a code no radio item stands for; GetStep hands
    // it back unchanged while the person has not picked an item.
    std::int32_t loadedStepType = stCopy;
    // The text SetStep was given, and how the text field shows it. The field turns CR LF, a lone CR and
    // U+2029 into LF and keeps every other character; a text the person left alone goes back byte for
    // byte, so opening a step and pressing OK changes nothing the person did not change.
    std::string loadedText;
    QString loadedTextAsShown;
    std::unique_ptr<NameWarnings> nameWarnings;
};
