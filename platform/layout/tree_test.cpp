#include <gtest/gtest.h>
#include "platform/layout/tree.hpp"
