// The error that ioLastErrorText reports: a file service that fails records errno here.
#pragma once

namespace kalvex::services {

// Records errno as the last error of this thread's file services; returns false.
bool recordFileError();

}  // namespace kalvex::services
