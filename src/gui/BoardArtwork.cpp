/*
 * Paints the program's pictures with vector shapes instead of loading image files. Picture looks
 * the bitmap number up in a table that gives a drawing family, a main colour and a caption, then
 * scales a 200 x 150 canvas to the wanted size and calls the family's drawing function. The
 * functions share small helpers for chips, circuit boards, lights and wheels. They all paint with
 * the same QPainter and don't restore its pen, brush or font, so a shape takes whatever was set
 * last and later shapes cover earlier ones.
 */
#include "gui/BoardArtwork.h"

#include <QPainter>
#include <QPainterPath>
#include <map>

namespace {

// Selects the drawing function in Picture. Boards of one family differ only in colour and caption.
// The switch there has no default, so a new value without a case would leave the picture without a
// drawing.
enum class Family {
    NoBoard,
    Buggy,
    Robot,
    Controller,
    Module,
    Programmer,
    DevBoard,
    Trainer,
    Tiles,
    FileLoaded,
    ConfigOn,
    ConfigOff,
    Failure,
    AppIcon,
    BluetoothDevice,
};

struct Art {
    Family family;
    // The main colour; outlines are derived from it with darker(), so a new entry needs just this
    // one.
    QColor colour;
    // Picture reads the first character without a null test, so an entry without a caption needs
    // an empty string, not a null pointer.
    const char* label;
};

// Bitmap number -> what it shows. Small and large picture of a board share the drawing.
const std::map<int, Art>& Arts()
{
    // Built on the first call and shared from then on. Keys must be unique: of two entries with
    // the same number the map keeps only one. Two numbers may carry equal entries, as 152 and 161
    // do, because the size comes from the caller and not from the table.
    static const std::map<int, Art> arts = {
        {144, {Family::NoBoard, QColor(0x9a, 0x9a, 0x9a), "No board"}},
        {164, {Family::NoBoard, QColor(0x9a, 0x9a, 0x9a), "No board"}},
        {152, {Family::Buggy, QColor(0xe8, 0x7d, 0x1e), "Cirrenta Buggy"}},
        {161, {Family::Buggy, QColor(0xe8, 0x7d, 0x1e), "Cirrenta Buggy"}},
        {202, {Family::Robot, QColor(0x1f, 0x9e, 0x97), "Pacer Vettle"}},
        {205, {Family::Robot, QColor(0x1f, 0x9e, 0x97), "Pacer Vettle"}},
        {153, {Family::Controller, QColor(0x5a, 0x7d, 0xa8), "VOLC"}},
        {160, {Family::Controller, QColor(0x5a, 0x7d, 0xa8), "VOLC"}},
        {226, {Family::Controller, QColor(0x35, 0x4f, 0x8c), "VOLC P16"}},
        {225, {Family::Controller, QColor(0x35, 0x4f, 0x8c), "VOLC P16"}},
        {155, {Family::Module, QColor(0x2e, 0x8b, 0x3e), "TIKO"}},
        {159, {Family::Module, QColor(0x2e, 0x8b, 0x3e), "TIKO"}},
        {197, {Family::Module, QColor(0x7b, 0x3f, 0xa0), "TIKO 16"}},
        {196, {Family::Module, QColor(0x7b, 0x3f, 0xa0), "TIKO 16"}},
        {154, {Family::Programmer, QColor(0xc0, 0x39, 0x2b), "Hasplink PIC"}},
        {162, {Family::Programmer, QColor(0xc0, 0x39, 0x2b), "Hasplink PIC"}},
        {187, {Family::Programmer, QColor(0x8e, 0x24, 0x3a), "KX210"}},
        {188, {Family::Programmer, QColor(0x8e, 0x24, 0x3a), "KX210"}},
        {199, {Family::Programmer, QColor(0x8a, 0x5a, 0x2b), "KX330"}},
        {198, {Family::Programmer, QColor(0x8a, 0x5a, 0x2b), "KX330"}},
        {170, {Family::DevBoard, QColor(0x1d, 0x3c, 0x78), "dsPIC"}},
        {181, {Family::DevBoard, QColor(0x1d, 0x3c, 0x78), "dsPIC"}},
        {145, {Family::DevBoard, QColor(0x2f, 0x6b, 0x4f), "ARM HID"}},
        {147, {Family::DevBoard, QColor(0x2f, 0x6b, 0x4f), "ARM"}},
        {157, {Family::DevBoard, QColor(0x2f, 0x6b, 0x4f), "ARM"}},
        {189, {Family::DevBoard, QColor(0xb8, 0x95, 0x1c), "Proto"}},
        {190, {Family::DevBoard, QColor(0xb8, 0x95, 0x1c), "Proto"}},
        {234, {Family::Trainer, QColor(0x13, 0x7e, 0xa8), "TB5201"}},
        {228, {Family::Trainer, QColor(0x13, 0x7e, 0xa8), "TB5201"}},
        {235, {Family::Trainer, QColor(0x13, 0x7e, 0xa8), "TB5202"}},
        {229, {Family::Trainer, QColor(0x13, 0x7e, 0xa8), "TB5202"}},
        {236, {Family::Trainer, QColor(0x13, 0x7e, 0xa8), "TB5203"}},
        {230, {Family::Trainer, QColor(0x13, 0x7e, 0xa8), "TB5203"}},
        {238, {Family::Trainer, QColor(0x13, 0x7e, 0xa8), "TB5204"}},
        {231, {Family::Trainer, QColor(0x13, 0x7e, 0xa8), "TB5204"}},
        {239, {Family::Trainer, QColor(0x13, 0x7e, 0xa8), "TB5205"}},
        {232, {Family::Trainer, QColor(0x13, 0x7e, 0xa8), "TB5205"}},
        {240, {Family::Trainer, QColor(0x13, 0x7e, 0xa8), "TB5206"}},
        {233, {Family::Trainer, QColor(0x13, 0x7e, 0xa8), "TB5206"}},
        {242, {Family::Tiles, QColor(0xd3, 0x54, 0x00), "Tilecores"}},
        {241, {Family::Tiles, QColor(0xd3, 0x54, 0x00), "Tilecores"}},
        {186, {Family::FileLoaded, QColor(0x2e, 0x8b, 0x3e), ""}},
        {179, {Family::ConfigOn, QColor(0x2e, 0x9d, 0x4a), ""}},
        {180, {Family::ConfigOff, QColor(0x88, 0x88, 0x88), ""}},
        {BoardArtwork::kFailure, {Family::Failure, QColor(0xc6, 0x28, 0x28), ""}},
        {BoardArtwork::kAppIcon, {Family::AppIcon, QColor(0x1d, 0x5f, 0xa8), ""}},
        {BoardArtwork::kBluetoothDevice, {Family::BluetoothDevice, QColor(0x1f, 0x9e, 0x97), ""}},
    };
    return arts;
}

const QColor kSolder(0xd8, 0xd8, 0xd0);
const QColor kChip(0x22, 0x22, 0x22);
const QColor kMetal(0xb4, 0xb8, 0xbe);

// A black chip with pins on its long sides.
void DrawChip(QPainter& p, const QRectF& body, int pinsPerSide)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kMetal);
    // Dividing by one more than the number of pins leaves a gap at both ends. For a body 44 wide
    // with 6 pins the step is 44 / 7, about 6.3; taking off 1.5 centres the 3 wide pin on its
    // step.
    const double step = body.width() / (pinsPerSide + 1);
    for (int i = 1; i <= pinsPerSide; ++i) {
        const double x = body.left() + i * step - 1.5;
        p.drawRect(QRectF(x, body.top() - 4, 3, 4));
        p.drawRect(QRectF(x, body.bottom(), 3, 4));
    }
    p.setBrush(kChip);
    p.drawRoundedRect(body, 2, 2);
    // The dot near the left end marks the chip's orientation, as on a real package.
    p.setBrush(QColor(0x55, 0x55, 0x55));
    p.drawEllipse(QPointF(body.left() + 5, body.center().y()), 2, 2);
}

// A printed circuit board with mounting holes; its USB socket sits on the left edge.
void DrawPcb(QPainter& p, const QRectF& board, const QColor& colour)
{
    p.setPen(QPen(colour.darker(160), 2));
    p.setBrush(colour);
    p.drawRoundedRect(board, 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(kSolder);
    for (const QPointF corner :
         {board.topLeft() + QPointF(7, 7), board.topRight() + QPointF(-7, 7),
          board.bottomLeft() + QPointF(7, -7), board.bottomRight() + QPointF(-7, -7)}) {
        p.drawEllipse(corner, 3.5, 3.5);
    }
    p.setBrush(kMetal);
    p.setPen(QPen(kMetal.darker(150), 1));
    // The socket is 18 wide and starts 8 left of the board, so it sticks out by 8 and covers 10 of
    // the board. It is drawn last to lie over the outline. Callers must leave that room on the
    // left: a board at 24 has its socket at 16.
    p.drawRect(QRectF(board.left() - 8, board.center().y() - 9, 18, 18));
}

// Draws a light of radius 3.5 centred on the given point, with a darker rim of the same hue.
void DrawLed(QPainter& p, QPointF at, const QColor& colour)
{
    p.setPen(QPen(colour.darker(170), 1));
    p.setBrush(colour);
    p.drawEllipse(at, 3.5, 3.5);
}

void DrawNoBoard(QPainter& p, const Art& art)
{
    p.setPen(QPen(art.colour, 3, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    // The dashed frame stands where a board would be. The plug drawn below ends at x = 50 and the
    // frame begins at 60, and this gap shows that nothing is connected.
    p.drawRoundedRect(QRectF(60, 22, 120, 90), 8, 8);
    // An unplugged cable with its plug.
    p.setPen(QPen(QColor(0x55, 0x55, 0x55), 5, Qt::SolidLine, Qt::RoundCap));
    // The cable ends at (34, 70), the middle of the plug's left edge, so the two must be moved
    // together.
    QPainterPath cable(QPointF(4, 120));
    cable.cubicTo(QPointF(20, 120), QPointF(18, 70), QPointF(34, 70));
    p.drawPath(cable);
    p.setPen(QPen(kMetal.darker(150), 1));
    p.setBrush(kMetal);
    p.drawRect(QRectF(34, 60, 16, 20));
    // drawText uses the pen's colour, so the pen goes back from the plug's grey to the main colour
    // for the question mark.
    p.setPen(QPen(art.colour, 1));
    QFont big = p.font();
    big.setPixelSize(48);
    big.setBold(true);
    p.setFont(big);
    p.drawText(QRectF(60, 22, 120, 90), Qt::AlignCenter, "?");
}

// Draws two wheels on one axle height, with hubs a third of their radius. Vehicles call it before
// drawing their body, which then hides the part of the wheels above the axle.
void DrawWheels(QPainter& p, double y, double left, double right, double radius)
{
    p.setPen(QPen(QColor(0x11, 0x11, 0x11), 2));
    p.setBrush(QColor(0x30, 0x30, 0x30));
    p.drawEllipse(QPointF(left, y), radius, radius);
    p.drawEllipse(QPointF(right, y), radius, radius);
    p.setBrush(kMetal);
    p.drawEllipse(QPointF(left, y), radius / 3, radius / 3);
    p.drawEllipse(QPointF(right, y), radius / 3, radius / 3);
}

void DrawBuggy(QPainter& p, const Art& art)
{
    // The axle at 92 is also the lower edge of the body (46 + 46), so about half of each wheel
    // shows below it.
    DrawWheels(p, 92, 50, 150, 24);
    p.setPen(QPen(art.colour.darker(160), 2));
    p.setBrush(art.colour);
    p.drawRoundedRect(QRectF(22, 46, 156, 46), 12, 12);
    DrawChip(p, QRectF(80, 60, 44, 16), 6);
    // Line sensors at the front.
    DrawLed(p, QPointF(168, 62), QColor(0xff, 0x3b, 0x30));
    DrawLed(p, QPointF(168, 78), QColor(0xff, 0x3b, 0x30));
}

void DrawRobot(QPainter& p, const Art& art)
{
    // The body again ends at the axle: 34 + 62 = 96.
    DrawWheels(p, 96, 46, 154, 20);
    p.setPen(QPen(art.colour.darker(160), 2));
    p.setBrush(art.colour);
    p.drawRoundedRect(QRectF(28, 34, 144, 62), 26, 26);
    // Eyes.
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(78, 58), 11, 11);
    p.drawEllipse(QPointF(122, 58), 11, 11);
    p.setBrush(kChip);
    // The pupils sit 3 to the right of the eyes' centres, so the robot looks to the right.
    p.drawEllipse(QPointF(81, 58), 5, 5);
    p.drawEllipse(QPointF(125, 58), 5, 5);
    // Antenna with the radio mark.
    p.setPen(QPen(kChip, 2));
    p.drawLine(QPointF(100, 34), QPointF(100, 14));
    p.setPen(QPen(QColor(0x1e, 0x6f, 0xd9), 3));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This arc
    // runs from 30 to 150 degrees and the next from 40 to 140, both symmetrical about the top.
    // Both rectangles are centred on (100, 14), the tip of the antenna, so the waves spread from
    // there.
    p.drawArc(QRectF(88, 2, 24, 24), 30 * 16, 120 * 16);
    p.drawArc(QRectF(80, -6, 40, 40), 40 * 16, 100 * 16);
}

void DrawController(QPainter& p, const Art& art)
{
    p.setPen(QPen(art.colour.darker(170), 2));
    p.setBrush(art.colour);
    p.drawRoundedRect(QRectF(26, 26, 148, 92), 4, 4);
    // Terminal blocks along the top and the bottom.
    p.setBrush(QColor(0x2e, 0x9d, 0x4a));
    p.setPen(QPen(QColor(0x1c, 0x5e, 0x2c), 1));
    for (int i = 0; i < 8; ++i) {
        // Blocks are 12 wide at a pitch of 16, which leaves gaps of 4. The upper row spans 16 to
        // 30 and the lower 114 to 128, so with board edges at 26 and 118 both stick out by 10 and
        // overlap by 4.
        p.drawRect(QRectF(36 + i * 16, 16, 12, 14));
        p.drawRect(QRectF(36 + i * 16, 114, 12, 14));
    }
    // A small display and status lights.
    p.setBrush(QColor(0xa8, 0xd8, 0x8c));
    p.setPen(QPen(QColor(0x22, 0x22, 0x22), 2));
    p.drawRect(QRectF(44, 44, 70, 34));
    DrawLed(p, QPointF(138, 52), QColor(0x3c, 0xd0, 0x5a));
    DrawLed(p, QPointF(152, 52), QColor(0xff, 0xb3, 0x00));
    DrawLed(p, QPointF(138, 68), QColor(0xff, 0x3b, 0x30));
}

void DrawModule(QPainter& p, const Art& art)
{
    const QRectF board(36, 40, 128, 56);
    p.setPen(QPen(art.colour.darker(160), 2));
    p.setBrush(art.colour);
    p.drawRoundedRect(board, 4, 4);
    // Pins on both long sides, as a plug-in module has.
    p.setPen(Qt::NoPen);
    p.setBrush(kSolder);
    for (int i = 0; i < 14; ++i) {
        // The pins touch the board's edges at 40 and 96 without overlapping. The last one starts
        // at 42 + 13 * 8.6 = 153.8 and ends at 157.8, still short of the board's right edge at
        // 164.
        p.drawRect(QRectF(42 + i * 8.6, 30, 4, 10));
        p.drawRect(QRectF(42 + i * 8.6, 96, 4, 10));
    }
    DrawChip(p, QRectF(70, 56, 60, 24), 8);
    p.setPen(QPen(kMetal.darker(150), 1));
    p.setBrush(kMetal);
    p.drawRect(QRectF(28, 58, 14, 20));
}

void DrawProgrammer(QPainter& p, const Art& art)
{
    const QRectF board(24, 24, 152, 96);
    DrawPcb(p, board, art.colour);
    // A zero-insertion-force socket with its lever.
    p.setPen(QPen(QColor(0x99, 0x99, 0x99), 1));
    p.setBrush(QColor(0xf2, 0xf2, 0xee));
    // The socket goes on top of the finished board, and the contact holes on top of the socket:
    // ten columns from x = 78 to 150, in two rows 8 inside its upper and lower edges.
    p.drawRoundedRect(QRectF(70, 40, 86, 40), 3, 3);
    p.setBrush(QColor(0x88, 0x88, 0x88));
    for (int i = 0; i < 10; ++i) {
        p.drawEllipse(QPointF(78 + i * 8, 48), 1.8, 1.8);
        p.drawEllipse(QPointF(78 + i * 8, 72), 1.8, 1.8);
    }
    p.setPen(QPen(kMetal.darker(130), 3, Qt::SolidLine, Qt::RoundCap));
    // The lever starts at the socket's right edge, x = 156, and points up and outwards.
    p.drawLine(QPointF(156, 46), QPointF(168, 32));
    DrawChip(p, QRectF(38, 92, 34, 14), 4);
    DrawLed(p, QPointF(96, 100), QColor(0x3c, 0xd0, 0x5a));
    DrawLed(p, QPointF(110, 100), QColor(0xff, 0x3b, 0x30));
}

void DrawDevBoard(QPainter& p, const Art& art)
{
    const QRectF board(24, 24, 152, 96);
    DrawPcb(p, board, art.colour);
    DrawChip(p, QRectF(74, 54, 52, 34), 7);
    // Header rows along the edges.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x22, 0x22, 0x22));
    p.drawRect(QRectF(40, 30, 120, 8));
    p.drawRect(QRectF(40, 106, 120, 8));
    p.setBrush(QColor(0xe6, 0xc2, 0x4a));
    for (int i = 0; i < 15; ++i) {
        // The 3 x 3 pins lie 2 below the top of their 8 high strips. Fifteen at a pitch of 8 run
        // from 42 to 157, inside the strip's 40 to 160.
        p.drawRect(QRectF(42 + i * 8, 32, 3, 3));
        p.drawRect(QRectF(42 + i * 8, 108, 3, 3));
    }
    DrawLed(p, QPointF(150, 70), QColor(0x3c, 0xd0, 0x5a));
}

void DrawTrainer(QPainter& p, const Art& art)
{
    const QRectF board(24, 20, 152, 104);
    DrawPcb(p, board, art.colour);
    // A character display and push buttons.
    p.setPen(QPen(QColor(0x22, 0x22, 0x22), 2));
    p.setBrush(QColor(0x9c, 0xcc, 0x65));
    p.drawRect(QRectF(44, 32, 112, 30));
    p.setPen(QPen(QColor(0x3a, 0x55, 0x20), 2));
    for (int i = 0; i < 8; ++i) {
        // Short strokes stand for characters, since real text would be unreadable at this scale.
        // The second line uses strokes of 6 instead of 8 to look different from the first.
        p.drawLine(QPointF(52 + i * 13, 42), QPointF(60 + i * 13, 42));
        p.drawLine(QPointF(52 + i * 13, 52), QPointF(58 + i * 13, 52));
    }
    p.setPen(QPen(QColor(0x22, 0x22, 0x22), 1));
    p.setBrush(QColor(0xee, 0xee, 0xee));
    for (int i = 0; i < 4; ++i) {
        // The last button reaches x = 56 + 3 * 18 + 6 = 116, which leaves room for the chip at
        // 128.
        p.drawEllipse(QPointF(56 + i * 18, 86), 6, 6);
    }
    DrawChip(p, QRectF(128, 76, 30, 18), 4);
}

void DrawTiles(QPainter& p, const Art& art)
{
    // Six tiles snapped together, each with a core.
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Tiles of 44 x 42 at a pitch of 48 x 46 leave a gap of 4 both ways.
            const QRectF tile(30 + column * 48, 28 + row * 46, 44, 42);
            // Neighbours differ by one in row + column, so the two shades alternate like a
            // chessboard and the tiles stay distinct.
            const QColor colour = (row + column) % 2 == 0 ? art.colour : art.colour.lighter(135);
            p.setPen(QPen(colour.darker(170), 2));
            p.setBrush(colour);
            p.drawRoundedRect(tile, 5, 5);
            p.setPen(Qt::NoPen);
            p.setBrush(kChip);
            p.drawRect(QRectF(tile.center().x() - 9, tile.center().y() - 9, 18, 18));
        }
    }
    p.setBrush(kMetal);
    p.setPen(QPen(kMetal.darker(150), 1));
    // The socket is drawn after the tiles so that it lies over the edge of the upper left one,
    // centred on that tile's height at y = 49.
    p.drawRect(QRectF(18, 40, 14, 18));
}

void DrawFileLoaded(QPainter& p, const Art& art)
{
    QPainterPath page;
    page.moveTo(60, 10);
    page.lineTo(122, 10);
    // The slanted line from (122, 10) to (146, 34) cuts off the corner, like a folded page.
    page.lineTo(146, 34);
    page.lineTo(146, 140);
    page.lineTo(60, 140);
    page.closeSubpath();
    p.setPen(QPen(QColor(0x55, 0x55, 0x55), 4));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.setPen(QPen(QColor(0x88, 0x88, 0x88), 5));
    for (int i = 0; i < 4; ++i) {
        p.drawLine(QPointF(74, 50 + i * 16), QPointF(130, 50 + i * 16));
    }
    p.setPen(QPen(art.colour, 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // drawPath fills even an open path as if it were closed; without clearing the white brush, the
    // tick would get a white triangle between its arms.
    p.setBrush(Qt::NoBrush);
    QPainterPath tick(QPointF(84, 112));
    tick.lineTo(104, 130);
    tick.lineTo(150, 84);
    p.drawPath(tick);
}

void DrawConfigSwitch(QPainter& p, const Art& art, bool on)
{
    const QRectF track(30, 45, 140, 60);
    p.setPen(QPen(art.colour.darker(150), 3));
    p.setBrush(art.colour);
    // The radius is half the track's height of 60, which makes the ends half circles. The knob's
    // centres at 60 and 140 are the centres of those ends, so its radius of 24 leaves an even
    // margin of 6.
    p.drawRoundedRect(track, 30, 30);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(on ? 140 : 60, 75), 24, 24);
    p.setPen(QPen(Qt::white, 1));
    QFont font = p.font();
    font.setPixelSize(24);
    font.setBold(true);
    p.setFont(font);
    // The word goes on the side that the knob leaves free: the "on" area ends at 116, where the
    // knob begins, and the "off" area starts at 86, just past the knob's edge at 84.
    p.drawText(on ? QRectF(36, 45, 80, 60) : QRectF(86, 45, 80, 60), Qt::AlignCenter,
               on ? "ON" : "OFF");
}

void DrawFailure(QPainter& p, const Art& art)
{
    p.setPen(QPen(art.colour.darker(140), 4));
    p.setBrush(art.colour);
    // Centred on the canvas; the strokes of the cross reach 24 from the centre in both directions,
    // well inside the radius of 62.
    p.drawEllipse(QPointF(100, 75), 62, 62);
    p.setPen(QPen(Qt::white, 16, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(76, 51), QPointF(124, 99));
    p.drawLine(QPointF(124, 51), QPointF(76, 99));
}

void DrawAppIcon(QPainter& p, const Art& art)
{
    // A chip with an arrow writing into it, on a light tile that stands out on any background.
    p.setPen(QPen(art.colour.darker(130), 3));
    p.setBrush(QColor(0xf4, 0xf6, 0xfa));
    p.drawRoundedRect(QRectF(30, 0, 140, 150), 22, 22);
    DrawChip(p, QRectF(52, 60, 96, 62), 7);
    p.setPen(QPen(art.colour, 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The shaft stops at 58 so that its round end is hidden by the head, whose tip at 70 reaches
    // 10 into the chip. The chip therefore has to be drawn first.
    p.drawLine(QPointF(100, 8), QPointF(100, 58));
    p.setPen(Qt::NoPen);
    p.setBrush(art.colour);
    QPainterPath head;
    head.moveTo(76, 40);
    head.lineTo(124, 40);
    head.lineTo(100, 70);
    head.closeSubpath();
    p.drawPath(head);
}

void DrawBluetoothDevice(QPainter& p, const Art& art)
{
    p.setPen(QPen(art.colour.darker(150), 3));
    p.setBrush(art.colour);
    p.drawRoundedRect(QRectF(50, 10, 100, 130), 30, 30);
    p.setPen(QPen(Qt::white, 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The rune is one open stroke that crosses itself, so a brush left set would fill the areas it
    // encloses.
    p.setBrush(Qt::NoBrush);
    QPainterPath rune(QPointF(78, 48));
    rune.lineTo(122, 94);
    rune.lineTo(100, 116);
    rune.lineTo(100, 34);
    rune.lineTo(122, 56);
    rune.lineTo(78, 102);
    p.drawPath(rune);
}

void DrawLabel(QPainter& p, const QString& label, const QRectF& area)
{
    QFont font = p.font();
    font.setPixelSize(15);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x20, 0x20, 0x20));
    p.setBrush(QColor(255, 255, 255, 215));
    // Measured after the font is set, since the metrics depend on it. The margins add 12 to the
    // width and 4 to the height; only the size of this box is used, because its origin relates to
    // the text's baseline.
    const QRectF box = p.fontMetrics().boundingRect(label).adjusted(-6, -2, 6, 2);
    // Centres the box horizontally and keeps it 1 above the lower edge of the area.
    const QRectF placed(area.center().x() - box.width() / 2, area.bottom() - box.height() - 1,
                        box.width(), box.height());
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(placed, 4, 4);
    p.setPen(QColor(0x20, 0x20, 0x20));
    p.drawText(placed, Qt::AlignCenter, label);
}

}  // namespace

QPixmap BoardArtwork::Picture(int bitmap, QSize size)
{
    QPixmap pixmap(size);
    // A new pixmap has undefined contents, so it is cleared before painting; what the drawing
    // doesn't cover stays see-through.
    pixmap.fill(Qt::transparent);
    const auto found = Arts().find(bitmap);
    // An unknown number gives the grey "no board" drawing without a caption instead of an error.
    const Art art = found != Arts().end() ? found->second : Art{Family::NoBoard, Qt::gray, ""};

    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawings use a 200 x 150 canvas, scaled to fit and centred.
    const double scale = std::min(size.width() / 200.0, size.height() / 150.0);
    // The shift comes before the scaling because it is in pixels; after it, the offsets would be
    // scaled too.
    p.translate((size.width() - 200 * scale) / 2, (size.height() - 150 * scale) / 2);
    p.scale(scale, scale);
    switch (art.family) {
        case Family::NoBoard:
            DrawNoBoard(p, art);
            break;
        case Family::Buggy:
            DrawBuggy(p, art);
            break;
        case Family::Robot:
            DrawRobot(p, art);
            break;
        case Family::Controller:
            DrawController(p, art);
            break;
        case Family::Module:
            DrawModule(p, art);
            break;
        case Family::Programmer:
            DrawProgrammer(p, art);
            break;
        case Family::DevBoard:
            DrawDevBoard(p, art);
            break;
        case Family::Trainer:
            DrawTrainer(p, art);
            break;
        case Family::Tiles:
            DrawTiles(p, art);
            break;
        case Family::FileLoaded:
            DrawFileLoaded(p, art);
            break;
        case Family::ConfigOn:
            DrawConfigSwitch(p, art, true);
            break;
        case Family::ConfigOff:
            DrawConfigSwitch(p, art, false);
            break;
        case Family::Failure:
            DrawFailure(p, art);
            break;
        case Family::AppIcon:
            DrawAppIcon(p, art);
            break;
        case Family::BluetoothDevice:
            DrawBluetoothDevice(p, art);
            break;
    }
    // Board names only where they can be read.
    if (*art.label && size.width() >= 120) {
        // The caption's 15 high font shrinks with the canvas: for a picture of 120 x 90 the scale
        // is 0.6 and the text 9 pixels high. It is drawn after the board so that its translucent
        // box lies on top.
        DrawLabel(p, QString::fromLatin1(art.label), QRectF(0, 0, 200, 150));
    }
    return pixmap;
}
