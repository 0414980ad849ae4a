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
    /* Nonzero when the host runs the instance on the Mac models: its window
       descriptions then come in the Mac form. */
    int macModels;
    /* The next record the plug-in made: a pointer the host hands back is
       taken as a record only when it is one of these. */
    struct BlankInstance* next;
} BlankInstance;

#endif
