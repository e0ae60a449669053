# An object without components.
