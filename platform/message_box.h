#pragma once

#include <QString>

class QWidget;

namespace platform {

// A modal box with one OK button; returns once the user dismissed it.
class MessageBox
{
public:
    virtual ~MessageBox() = default;
    virtual void show(QWidget* owner, const QString& caption, const QString& text) = 0;
};

class QtMessageBox final : public MessageBox
{
public:
    void show(QWidget* owner, const QString& caption, const QString& text) override;
};

} // namespace platform
