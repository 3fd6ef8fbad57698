/*
 * Gives each new transfer row a fresh random id, which later status updates use to find that row.
 */
#include "Transfer.h"

Transfer::Transfer(QString name_, QString direction_, QString destination_, QString state_, bool finished_,
                   bool failed_)
    : id(QUuid::createUuid()), name(std::move(name_)), direction(std::move(direction_)),
      destination(std::move(destination_)), state(std::move(state_)), finished(finished_), failed(failed_)
{}
