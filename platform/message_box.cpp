#include "message_box.h"

#include <QMessageBox>

namespace platform {

void QtMessageBox::show(QWidget* owner, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

} // namespace platform
