#pragma once

#include "userdialogs.h"
