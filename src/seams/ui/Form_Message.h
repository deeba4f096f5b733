#pragma once

#include <QLabel>
#include <QWidget>

class AppContext;

// The non-modal wait box: a white border around a dark blue panel with one line of text.
class Form_Message : public QWidget {
    Q_OBJECT
public:
    Form_Message(AppContext& ctx, const QString& message, QWidget* owner = nullptr);

    QLabel* lbl_message;
    QWidget* shp_border;
    QWidget* shp_bg;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
