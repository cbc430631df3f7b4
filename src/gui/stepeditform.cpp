#include "stepeditform.h"

#include "ui_stepeditform.h"

TStepEdit_Form::TStepEdit_Form(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TStepEdit_Form>()) {
    ui->setupUi(this);
}

TStepEdit_Form::~TStepEdit_Form() = default;

void TStepEdit_Form::SetStep(const TStep &) {}

void TStepEdit_Form::GetStep(TStep &) const {}
