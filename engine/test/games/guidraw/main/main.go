# Five GUI scenes on one game object, drawn in this order by the built-in render script.
components { id: "clip" component: "/main/clip.guic" }
components { id: "inverted" component: "/main/inverted.guic" }
components { id: "enums" component: "/main/enums.guic" }
components { id: "hud" component: "/main/hud.guic" }
components { id: "fx" component: "/main/fx.guic" }
