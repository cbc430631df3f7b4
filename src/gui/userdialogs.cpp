#include "userdialogs.h"

void QtUserDialogs::showMessage(QWidget *, const QString &, const QString &) {}
bool QtUserDialogs::askYesNo(QWidget *, const QString &, const QString &) {
    return false;
}
UserDialogs::Answer QtUserDialogs::askYesNoCancel(QWidget *, const QString &, const QString &) {
    return Answer::Cancel;
}
QString QtUserDialogs::openScenarioPath(QWidget *) {
    return {};
}
QString QtUserDialogs::saveScenarioPath(QWidget *) {
    return {};
}
