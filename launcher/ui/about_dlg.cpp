/*
 * Builds the About box from two plain-text labels above a right-aligned OK button. The fixed-size
 * constraint sizes the dialog to its contents and keeps the user from resizing it.
 */
#include "about_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("关于 Quorlin"));
    // Removes the title bar's context-help button.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* name = new QLabel(QStringLiteral("Quorlin，1.0 版"), this);
    name->setObjectName(QStringLiteral("versionLabel"));
    name->setTextFormat(Qt::PlainText);
    auto* notice = new QLabel(QStringLiteral("Marovia 微端启动器 · 版权所有，保留一切权利"), this);
    notice->setObjectName(QStringLiteral("noticeLabel"));
    notice->setTextFormat(Qt::PlainText);

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    // As the default button it takes Enter; Escape reaches QDialog's reject.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 18, 14, 12);
    layout->addWidget(name);
    layout->addWidget(notice);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
