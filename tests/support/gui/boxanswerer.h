#pragma once
// Answers every message box that opens while it lives by pressing one
// button, and keeps "title|text" of each box it met, in order. A box without
// that button is rejected and noted with " (no such button)" after its text.
//     BoxAnswerer boxes(QMessageBox::Cancel);
//     ... the code that asks ...
//     QCOMPARE(boxes.seen(), QStringList{"Warning|Do you want ...?"});
// With NoButton the boxes stay open: each new text such a box shows (a
// countdown, say) is kept as one more entry. A box runs its own event loop
// inside the code that asks, so a test acts on an open box through the hook
// set with setOnBox, called on every poll (20 ms) while one is in front.
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok);
    ~BoxAnswerer() override;

    // The button for the boxes that open from now on; NoButton leaves them open.
    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    void setOnBox(std::function<void(QMessageBox *)> hook) { m_onBox = std::move(hook); }

    const QStringList &seen() const { return m_seen; }
    int boxes() const { return m_boxes; } // boxes met
    int mostOpen() const { return m_mostOpen; } // most boxes open at one time
    static int openBoxes(); // message boxes open now, whoever opened them

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Met
    {
        QPointer<QMessageBox> box;
        QString last; // its entry in seen, once it has one
    };
    void note(Met &met, const QString &suffix = QString());
    void poll();

    QMessageBox::StandardButton m_answer;
    std::function<void(QMessageBox *)> m_onBox;
    QStringList m_seen;
    int m_boxes = 0;
    int m_mostOpen = 0;
    QList<Met> m_open;
    QTimer m_poll;
};
