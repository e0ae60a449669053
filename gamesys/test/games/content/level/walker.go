components { id: "script" component: "/level/walker.scriptc" }
