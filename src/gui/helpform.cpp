#include "helpform.h"

#include "ui_helpform.h"

THelp_Form::THelp_Form(QWidget *mainWindow)
    : QDialog(mainWindow), ui(std::make_unique<Ui::THelp_Form>()), mainWindow(mainWindow) {
    ui->setupUi(this);
}

THelp_Form::~THelp_Form() = default;

void THelp_Form::ShowSection(int) {
    show();
}
