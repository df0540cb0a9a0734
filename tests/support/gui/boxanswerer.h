#pragma once
// Answers every message box that opens while it lives by pressing one
// button, and keeps "title|text" of each box it met, in order. A box without
// that button is rejected and noted with " (no such button)" after its text.
//     BoxAnswerer boxes(QMessageBox::Cancel);
//     ... the code that asks ...
//     QCOMPARE(boxes.seen(), QStringList{"Warning|Do you want ...?"});
#include <QMessageBox>
#include <QObject>
#include <QStringList>

class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok);
    ~BoxAnswerer() override;

    // The button for the boxes that open from now on.
    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    const QStringList &seen() const { return m_seen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMessageBox::StandardButton m_answer;
    QStringList m_seen;
};
