#pragma once

#include <QDialog>

// The launcher's About box: its name, version and a notice line. Ends with OK, Enter or Escape.
class CAboutDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
