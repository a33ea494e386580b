#pragma once
// The main toolbar. With the program's own look it paints a banner behind its buttons: a
// 500-pixel picture in the bottom right corner and a narrow strip stretched over the width to
// its left; on a bar of 400 pixels or less only the stretched strip.
#include <QRect>
#include <QToolBar>

// Sizes of the two banner pictures.
constexpr int kBannerWidth = 500;
constexpr int kBannerHeight = 71;
constexpr int kBannerStripWidth = 29;

// Where the two pictures go on a bar of the given size. The strip is drawn stretched into
// `strip`, the banner unscaled into `banner`; an empty rectangle draws nothing.
struct BannerPlacement
{
    QRect strip;
    QRect banner;
};
BannerPlacement PlaceBanner(int width, int height);

class CMainToolBar : public QToolBar
{
    Q_OBJECT
public:
    explicit CMainToolBar(const QString& title, QWidget* parent = nullptr);

    // Whether the banner is painted (the program's own look).
    void SetBannerShown(bool shown);
    bool IsBannerShown() const { return m_bBanner; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_bBanner = false;
};
