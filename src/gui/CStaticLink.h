#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <functional>

// A static text or picture that works as a web link: text is drawn underlined, in the unvisited
// colour until a click has opened the address, then in the visited colour. A click opens the
// target address (or, without one, the label's own text); an address that cannot be opened
// gives a beep and the link stays unvisited.
class CStaticLink : public QLabel {
    Q_OBJECT
public:
    explicit CStaticLink(QWidget* parent = nullptr);

    void SetTarget(const QString& address) { target_ = address; }
    // What a click opens instead of an address (the installed documentation); true when it
    // opened.
    void SetOpener(std::function<bool()> opener) { opener_ = std::move(opener); }
    const QString& Target() const { return target_; }
    void SetColours(const QColor& unvisited, const QColor& visited);
    bool Visited() const { return visited_; }
    // What a click does; true when the address was opened.
    bool Follow();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Underlined text in the colour of the visited state (a picture is drawn as it is).
    void Restyle();

    QColor unvisited_{0, 0, 255};
    QColor visited_colour_{128, 0, 128};
    bool visited_ = false;
    QString target_;
    std::function<bool()> opener_;
};
