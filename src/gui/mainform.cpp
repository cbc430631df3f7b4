#include "mainform.h"

#include "ui_mainform.h"

TMain_Form::TMain_Form(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TMain_Form>()) {
    ui->setupUi(this);
}

TMain_Form::~TMain_Form() = default;
