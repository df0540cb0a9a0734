#pragma once
// The settings dialog. It carries the service operations (start, stop and
// list services by name); code that only needs those makes a hidden one.
#include "stack/servicecontrol.h"

#include <QDialog>

class zelstart : public QDialog, public ServiceControl
{
    Q_OBJECT
public:
    explicit zelstart(QWidget *parent = nullptr);
    ~zelstart() override;
};
