components { id: "sprite" component: "/main/picture.spritec" }
