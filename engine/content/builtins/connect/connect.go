# The object of the built-in project; its script joins when scripts can be compiled.
