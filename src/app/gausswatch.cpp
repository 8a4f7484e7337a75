#include "app/gausswatch.hpp"
