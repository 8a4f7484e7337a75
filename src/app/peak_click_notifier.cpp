#include "app/peak_click_notifier.hpp"
