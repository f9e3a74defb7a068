#include "serial/SerialLine.h"

const char* LineErrorName(LineError error)
{
    switch (error) {
    case LineError::None: return "none";
    case LineError::CannotOpen: return "cannot open";
    case LineError::InUse: return "in use";
    case LineError::NoBaudRate: return "no baud rate";
    case LineError::NotOpen: return "not open";
    case LineError::NothingWritten: return "nothing written";
    case LineError::CutShort: return "cut short";
    case LineError::TimedOut: return "timed out";
    case LineError::PortGone: return "port gone";
    }
    return "unknown";
}
