#pragma once
// The Qt headers that most of the application's sources include, compiled
// once for all of them. Only Qt's own headers belong here.

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMetaObject>
#include <QObject>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSocketNotifier>
#include <QString>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
