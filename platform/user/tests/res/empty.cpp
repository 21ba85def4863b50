// The library holds only its resources.
