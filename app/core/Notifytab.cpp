#include "Notifytab.h"

Notifytab::Notifytab(QWidget* parent) : QWidget(parent) {}
