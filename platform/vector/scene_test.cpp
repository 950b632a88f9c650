#include "platform/vector/scene.hpp"
#include <gtest/gtest.h>
