#include "message_box.h"

#include "support_log.h"

#include <QMessageBox>
#include <QPushButton>

namespace platform {

void QtMessageBox::show(QWidget* owner, const QString& caption, const QString& text)
{
    qCInfo(lcRun).noquote() << "box" << caption << "-" << text;
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
    box.setEscapeButton(QMessageBox::Ok);
    // The players read Chinese; and a box as narrow as its short texts gets its caption cut.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box.setStyleSheet(QStringLiteral("QLabel { min-width: 220px; }"));
    box.exec();
}

} // namespace platform
