components { id: "tiles" component: "/test/no_layers.tilemapc" }
components { id: "script" component: "/test/step.scriptc" }
