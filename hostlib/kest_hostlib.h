// The non-visual host class library in one include.
#pragma once

#include "hostlib/kest_hostbits.h"
#include "hostlib/kest_hostcomponent.h"
#include "hostlib/kest_hosterror.h"
#include "hostlib/kest_hostobject.h"
#include "hostlib/kest_hoststreams.h"
#include "hostlib/kest_hoststrings.h"
