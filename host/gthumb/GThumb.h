#pragma once
// gThumb's extension interface. Its headers use a few GLib declarations that
// GLib has since deprecated; those warnings say nothing about our code.

#ifndef GLIB_DISABLE_DEPRECATION_WARNINGS
#define GLIB_DISABLE_DEPRECATION_WARNINGS
#endif
#include <gthumb.h>
