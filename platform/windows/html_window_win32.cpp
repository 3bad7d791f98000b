#include "platform/html_window.h"
