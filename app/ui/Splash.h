// The start-up window: borderless, always on top, the program's picture with
// its version, shown while the windows are made. The main window destroys it.
#pragma once

#include <QWidget>

class TSplashForm : public QWidget {
    Q_OBJECT
public:
    explicit TSplashForm(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
