// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>
#include <QString>
#include <QWidget>

class QMovie;

namespace mopsel {

// An animated image (GIF) playing in a loop, scaled up or down to the view with its aspect kept.
// The file is opened once, when the view is made; it must be a regular file whose declared pixel
// size stays within the image decoder's allocation limit, else the view stays empty.
// GUI thread only.
class AnimatedImageView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AnimatedImageView)

public:
    explicit AnimatedImageView(const QString &path, QWidget *parent = nullptr);
    ~AnimatedImageView() override;

    // Null when the file was refused or is no animation the decoder reads.
    QMovie *movie() const { return m_movie; }
    // Where the current frame is drawn.
    QRectF frameRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFile m_file;
    QMovie *m_movie = nullptr;
};

} // namespace mopsel
