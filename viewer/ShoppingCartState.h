#ifndef LIRUNDA_VIEWER_SHOPPINGCARTSTATE_H
#define LIRUNDA_VIEWER_SHOPPINGCARTSTATE_H

// The message the viewer's cart panel shows.
enum ShoppingCartState {
    CartIdle = 0,     // none
    CartAdding = 1,   // the animation while pages go into the cart
    CartAdded = 2,    // done, with a link to the portal's cart page
    CartFailed = 3,   // a change failed, with a link that hides the message
    CartRemoving = 4, // the animation while pages leave the cart
    CartRemoved = 5,  // done, with a link to the portal's cart page
};

#endif
