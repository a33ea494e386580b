// The mail preview pane: header painting at its measured places, the attachment list and the
// layout with and without it.
#include "views/PreviewHostDlg.h"
#include "views/SysImageList.h"
#include "views/TorvaneMailPreviewView.h"

#include <QListWidget>

#include <gtest/gtest.h>

#include "ViewsFixture.h"

namespace {

// The view size every test sets up; each expected rectangle is derived from it, e.g. a preview
// host width of kWidth - 28 = 672.
constexpr int kWidth = 700;
constexpr int kHeight = 400;

class PreviewViewTest : public ::testing::Test
{
protected:
    // Every pixel position and geometry checked below assumes the view was shown at the size
    // passed here.
    void SetUp() override { ShowActive(view, kWidth, kHeight); }

    QImage Render() { return view.grab().toImage(); }
    // Reads the item texts in list order, so the tests can check the order as well as the names.
    QStringList ListedNames() const
    {
        QStringList names;
        for (int i = 0; i < view.m_wndAttachments->count(); ++i)
            names << view.m_wndAttachments->item(i)->text();
        return names;
    }
    // Dark (text) pixels inside a rectangle of the rendered header.
    static int InkIn(const QImage& image, const QRect& area, bool greyOnly = false)
    {
        int ink = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c(image.pixel(x, y));
                // Grey mode counts only pixels whose channels are equal and lie strictly between
                // 0x40 and 0xC0, which catches mid-grey label text. Dark mode counts any pixel
                // with lightness below 0x90. Neither mode counts the 0xC0 separator grey or white,
                // but the 0x85 outer bands count in both, so the areas checked stay inside the
                // frame.
                if (greyOnly ? (c.red() == c.green() && c.green() == c.blue() && c.red() > 0x40 && c.red() < 0xC0)
                             : c.lightness() < 0x90)
                    ++ink;
            }
        }
        return ink;
    }

    // Declared before view, so it is constructed before the view and destroyed after it.
    MessageRecorder recorder;
    CTorvaneMailPreviewView view;
};

TEST_F(PreviewViewTest, StartsWithFrameAndSeparatorOnly)
{
    EXPECT_EQ(view.m_strDateLine, QStringLiteral("Date"));
    EXPECT_FALSE(view.m_bAttachments);
    const QImage image = Render();
    EXPECT_EQ(QColor(image.pixel(3, 200)), QColor(0x85, 0x85, 0x85));            // left band
    EXPECT_EQ(QColor(image.pixel(350, 3)), QColor(0x85, 0x85, 0x85));            // top band
    EXPECT_EQ(QColor(image.pixel(kWidth - 4, 200)), QColor(0x85, 0x85, 0x85));   // right band
    EXPECT_EQ(QColor(image.pixel(350, kHeight - 4)), QColor(0x85, 0x85, 0x85));  // bottom band
    EXPECT_EQ(QColor(image.pixel(7, 50)), QColor(Qt::black));                    // the frame
    EXPECT_EQ(QColor(image.pixel(kWidth - 8, 50)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(50, 50)), QColor(Qt::white));
    // The separator lies at y 95 across the inner area, but it does not reach x 13, which is still
    // white.
    EXPECT_EQ(QColor(image.pixel(50, 95)), QColor(0xC0, 0xC0, 0xC0));            // separator
    EXPECT_EQ(QColor(image.pixel(13, 95)), QColor(Qt::white));
    // Covers x 15..684 and y 15..89, the whole header area above the separator.
    EXPECT_EQ(InkIn(image, QRect(15, 15, kWidth - 30, 75)), 0);                  // no text at all
}

TEST_F(PreviewViewTest, LayoutWithAndWithoutAttachments)
{
    // Without attachments the host sits at y 130 with height 400 - 144 = 256. With attachments it
    // moves down one pixel and loses one pixel of height.
    EXPECT_EQ(view.GetPreviewHost()->geometry(), QRect(14, 130, kWidth - 28, kHeight - 144));
    EXPECT_EQ(view.m_wndAttachments->geometry(), QRect(0, 0, 0, 0));

    view.SetHeader("a@x", "s", 0);
    view.SetAttachments({"a.pdf", "b.jpg"});
    EXPECT_TRUE(view.m_bAttachments);
    EXPECT_EQ(view.GetPreviewHost()->geometry(), QRect(14, 131, kWidth - 28, kHeight - 145));
    // The list starts at x 114 beside the label and is 700 - 128 = 572 wide and 35 high.
    EXPECT_EQ(view.m_wndAttachments->geometry(), QRect(114, 75, kWidth - 128, 35));
    // The names are listed in the reverse of the order they were given.
    EXPECT_EQ(ListedNames(), (QStringList{"b.jpg", "a.pdf"}));
    const QImage image = Render();
    // With the attachment row the separator moves from y 95 to y 115, below the list that ends at
    // y 109.
    EXPECT_EQ(QColor(image.pixel(50, 115)), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_GT(InkIn(image, QRect(21, 76, 90, 14), true), 0); // "Attachments:" in grey

    // With a height of 100, the host height 100 - 145 = -45 is clamped to 0, and its width is 200
    // - 28 = 172.
    view.resize(200, 100); // sizes below zero count as zero
    EXPECT_EQ(view.GetPreviewHost()->geometry(), QRect(14, 131, 172, 0));

    // Clearing, as the frame does before a listing.
    view.resize(kWidth, kHeight);
    // Emptying every header field and the attachment list must restore the layout of the first
    // check and leave no ink.
    view.SetHeader("", "", 0);
    view.SetTo("");
    view.SetDateLine("");
    view.SetAttachments({});
    EXPECT_FALSE(view.m_bAttachments);
    EXPECT_EQ(view.m_wndAttachments->geometry(), QRect(0, 0, 0, 0));
    EXPECT_EQ(view.GetPreviewHost()->geometry(), QRect(14, 130, kWidth - 28, kHeight - 144));
    const QImage cleared = Render();
    EXPECT_EQ(QColor(cleared.pixel(50, 95)), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(InkIn(cleared, QRect(15, 15, kWidth - 30, 75)), 0);
}

TEST_F(PreviewViewTest, AttachmentNamesAndIcons)
{
    struct Case
    {
        QStringList names;
        QStringList listed;
    };
    // Each case gives the names passed in and the expected listing. A name without an extension
    // gains ".eml", a newline becomes a space, "." stays as it is, and the order is reversed.
    const Case cases[] = {
        {{"readme"}, {"readme.eml"}},
        {{"Attached Message", "x.tar.gz"}, {"x.tar.gz", "Attached Message.eml"}},
        {{"line\nbreak.txt"}, {"line break.txt"}},
        {{"."}, {"."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.join('|').toStdString());
        view.SetAttachments(c.names);
        EXPECT_EQ(ListedNames(), c.listed);
        // Every listed item, whatever its name, must carry an icon.
        for (int i = 0; i < view.m_wndAttachments->count(); ++i)
            EXPECT_FALSE(view.m_wndAttachments->item(i)->icon().isNull());
    }
    // Two .eml names are expected to share an icon index, while .eml and .png must differ.
    EXPECT_EQ(CSysImageList::GetIconIndex("a.eml"), CSysImageList::GetIconIndex("readme.eml"));
    EXPECT_NE(CSysImageList::GetIconIndex("a.eml"), CSysImageList::GetIconIndex("a.png"));
}

TEST_F(PreviewViewTest, FiveHundredAttachments)
{
    QStringList names;
    for (int i = 0; i < 500; ++i)
        names << QStringLiteral("file%1.bin").arg(i);
    // Even with 500 names the list keeps its fixed 35-pixel height and reverses all of them, so
    // the last name comes first.
    view.SetAttachments(names);
    ASSERT_EQ(view.m_wndAttachments->count(), 500);
    EXPECT_EQ(view.m_wndAttachments->item(0)->text(), QStringLiteral("file499.bin"));
    EXPECT_EQ(view.m_wndAttachments->item(499)->text(), QStringLiteral("file0.bin"));
    EXPECT_EQ(view.m_wndAttachments->geometry(), QRect(114, 75, kWidth - 128, 35));
    EXPECT_FALSE(Render().isNull());
}

TEST_F(PreviewViewTest, HeaderLinesAtTheirPlaces)
{
    // 300 W characters are far wider than the header, so the checks below test where each line is
    // clipped rather than its content.
    const QString longText = QString(300, u'W');
    view.SetHeader(longText, longText, 0);
    view.SetTo("to@x");
    QImage image = Render();
    EXPECT_GT(InkIn(image, QRect(21, 21, 100, 12)), 0);                        // Subject
    EXPECT_EQ(InkIn(image, QRect(kWidth - 20, 15, 5, 70)), 0);                 // nothing past R - 21
    EXPECT_GT(InkIn(image, QRect(21, 41, 100, 12)), 0);                        // From
    EXPECT_EQ(InkIn(image, QRect(kWidth - 221, 41, 200, 12)), 0);              // From ends before R - 221
    view.SetDateLine("Mon, 01 Jan 2007 09:00:00");
    image = Render();
    // The date line is drawn in the strip that the clipped From text leaves free, x 479 onward.
    EXPECT_GT(InkIn(image, QRect(kWidth - 221, 41, 150, 12)), 0);              // the date line
    EXPECT_GT(InkIn(image, QRect(21, 60, 25, 12), true), 0);                   // "To:" in grey
    EXPECT_GT(InkIn(image, QRect(51, 60, 40, 12)), 0);                         // To value

    // An empty To value hides the whole To line, and the date value "Date", the starting value, is
    // expected to draw nothing.
    view.SetTo("");
    view.SetDateLine("Date");
    image = Render();
    EXPECT_EQ(InkIn(image, QRect(21, 58, 200, 16)), 0);
    EXPECT_EQ(InkIn(image, QRect(kWidth - 215, 41, 190, 12)), 0);
    // Only when this variable names a directory is a filled-in preview rendered and saved there as
    // an image.
    if (qEnvironmentVariableIsSet("DBX_VIEWS_SHOTS")) {
        view.SetTo("Ann Example <ann@example.org>");
        view.SetHeader("Bob Sender <bob@example.org>", "Quarterly figures and the long subject line of it", 0);
        view.SetDateLine("Tue, 03 Jan 2006 10:00:00");
        view.SetAttachments({"report.pdf", "photo.jpg", "notes.txt", "Attached Message"});
        view.ShowPreviewText("Click on mail items to view preview");
        Render().save(qEnvironmentVariable("DBX_VIEWS_SHOTS") + "/preview_view.png");
    }
}

TEST_F(PreviewViewTest, HostShowsTextOrFile)
{
    view.ShowPreviewText("Click on mail items to view preview");
    EXPECT_TRUE(view.GetPreviewHost()->isVisible());
}

} // namespace
