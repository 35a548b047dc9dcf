// The chief header of the run-time library: every run-time and component source includes
// it and so sees every service of the run-time.
#ifndef KVN_KVNUTILS_H
#define KVN_KVNUTILS_H

#include "engine/badnum.h"
#include "engine/d_sign.h"
#include "engine/dmessage.h"
#include "engine/dsparse.h"
#include "engine/extra.h"
#include "engine/getmacheps.h"
#include "engine/gravity.h"
#include "engine/kvnatexit.h"
#include "engine/linpack.h"
#include "engine/lockedstates.h"
#include "engine/memoryerror.h"
#include "engine/modelstore.h"
#include "engine/monitorstatus.h"
#include "engine/platformhooks.h"
#include "engine/pow_dd.h"
#include "engine/results.h"
#include "engine/runfilenames.h"
#include "engine/runparams.h"
#include "engine/sparse.h"
#include "engine/timer.h"
#include "engine/userstop.h"
#include "engine/writerunstats.h"

#endif
