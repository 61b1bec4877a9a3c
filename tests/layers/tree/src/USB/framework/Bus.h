#pragma once
#include "USB/protocol/Frame.h"
#include "NotInTree.h"
