#pragma once

#include "taskfile.h"

#include <QDialog>
#include <memory>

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

signals:
    // The help button asks for a help section; the window that owns help shows it.
    void helpRequested(int section);

private:
    std::unique_ptr<Ui::TStepEdit_Form> ui;
};
