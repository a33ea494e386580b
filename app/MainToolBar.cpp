/*
 * Paints a banner over the toolbar's own background: PlaceBanner turns the bar's size into a
 * rectangle for each picture, and paintEvent draws the strip stretched and the banner unscaled,
 * only while SetBannerShown has switched it on. Each picture is rendered from its SVG resource
 * once, on first use, and kept from then on.
 */
#include "app/MainToolBar.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

// The picture at its natural size; a null pixmap when it cannot be loaded (nothing is drawn).
QPixmap RenderPicture(const QString& path, int width, int height)
{
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    QPixmap pixmap(width, height);
    // A new pixmap's contents are undefined, so it is cleared before the picture is drawn onto it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

const QPixmap& StripPicture()
{
    static const QPixmap picture = RenderPicture(QStringLiteral(":/app/banner_strip.svg"), kBannerStripWidth, kBannerHeight);
    return picture;
}

const QPixmap& BannerPicture()
{
    static const QPixmap picture = RenderPicture(QStringLiteral(":/app/banner.svg"), kBannerWidth, kBannerHeight);
    return picture;
}

} // namespace

BannerPlacement PlaceBanner(int width, int height)
{
    const int top = height - kBannerHeight; // both pictures sit on the bar's bottom edge
    BannerPlacement place;
    // Width 700, height 80: top 9, strip (0,9,200,71), banner (200,9,500,71); at width 450 there
    // is no strip and the banner starts at x -50.
    if (width > 400) {
        if (width - kBannerWidth > 0)
            place.strip = QRect(0, top, width - kBannerWidth, kBannerHeight);
        place.banner = QRect(width - kBannerWidth, top, kBannerWidth, kBannerHeight);
    } else if (width > 0) {
        place.strip = QRect(0, top, width, kBannerHeight);
    }
    return place;
}

CMainToolBar::CMainToolBar(const QString& title, QWidget* parent)
    : QToolBar(title, parent)
{
}

void CMainToolBar::SetBannerShown(bool shown)
{
    if (m_bBanner == shown)
        return;
    m_bBanner = shown;
    update();
}

void CMainToolBar::paintEvent(QPaintEvent* event)
{
    QToolBar::paintEvent(event);
    if (!m_bBanner)
        return;
    const BannerPlacement place = PlaceBanner(width(), height());
    QPainter painter(this);
    if (!place.strip.isEmpty()) {
        const QPixmap& strip = StripPicture();
        if (!strip.isNull())
            painter.drawPixmap(place.strip, strip);
    }
    if (!place.banner.isEmpty()) {
        const QPixmap& banner = BannerPicture();
        if (!banner.isNull())
            painter.drawPixmap(place.banner.topLeft(), banner);
    }
}
