#pragma once
// The caption bar above the folder tree and the message grid: the whole bar in the border
// colour, a one-pixel raised edge, the background colour inside it, the text on one line
// (vertically centred, near the left end, cut with an ellipsis) and an optional icon at the
// right end.
#include <QColor>
#include <QIcon>
#include <QString>
#include <QWidget>

class CCaptionBar : public QWidget
{
    Q_OBJECT
public:
    explicit CCaptionBar(QWidget* parent = nullptr);

    void SetCaptionText(const QString& text);
    QString GetCaptionText() const { return m_strText; }
    // A null icon removes the icon.
    void SetCaptionIcon(const QIcon& icon);
    QIcon GetCaptionIcon() const { return m_icon; }
    void SetCaptionColors(const QColor& border, const QColor& background, const QColor& text);
    QColor GetBorderColor() const { return m_clrBorder; }
    QColor GetBackgroundColor() const { return m_clrBackground; }
    QColor GetTextColor() const { return m_clrText; }
    void SetCaptionFont(const QFont& font);

    // Where the text and the icon go for the current size; painting uses the same rectangles.
    QRect TextRect() const;
    QRect IconRect() const;
    // The text as it fits into TextRect (with an ellipsis when cut).
    QString DisplayedText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_strText;
    QIcon m_icon;
    QColor m_clrBorder{Qt::black};
    QColor m_clrBackground{Qt::white};
    QColor m_clrText{Qt::black};
};
