/* The record of one instance of the blank plug-in, attached to the host's
   handle as its plug-in data. */
#ifndef LIRUNDA_PLUGIN_BLANKINSTANCE_H
#define LIRUNDA_PLUGIN_BLANKINSTANCE_H

#include "NpapiTypes.h"

typedef struct BlankInstance {
    NPP instance;
    /* The last window the host described; all zero until then. Nothing
       reads it: the plug-in draws nothing. */
    NPWindow window;
} BlankInstance;

#endif
