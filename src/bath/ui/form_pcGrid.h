#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QWidget>
#include <array>

class AppContext;

// The histogram of the last count: one bar per particle size, scaled to a rounded top value,
// with the count's ISO code above.
class form_pcGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kChannels = 7;
    static constexpr int kTicked = 6; // the 200 um bar has no check box and is never redrawn

    explicit form_pcGrid(AppContext& ctx, QWidget* parent = nullptr);

    void Show_histogram(const QString& sISO_Code, double m2, double m5, double m15, double m25,
                        double m50, double m100, double m200);
    void redraw();
    // The count's NAS 1638 and SAE AS4059 classes, shown under the code by the next drawing
    // (with the code it was handed with); call before Show_histogram.
    void Show_classes(const QString& classesText);

    QString codeText() const { return m_code; }
    double value(int channel) const { return m_values.at(channel); }

    QFrame* shp_histbg;
    QFrame* shp_Histogram;
    std::array<QFrame*, kChannels> shp_size{};
    std::array<QLabel*, kChannels> lbl_size{};
    std::array<QLabel*, kChannels> lbl_value{};
    std::array<QCheckBox*, kTicked> chk_size{};
    std::array<QLabel*, 2> lbl_Y{};
    QFrame* line_50;
    QLabel* lbl_CODE;
    QLabel* lbl_classes;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutBars();

    QString m_code;
    QString m_classes;
    std::array<double, kChannels> m_values{};
};
