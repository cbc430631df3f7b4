#include "mainform.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    TMain_Form mainForm;
    mainForm.show();
    return app.exec();
}
